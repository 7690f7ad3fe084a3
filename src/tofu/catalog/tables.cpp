// The one table source of the four catalogues: the entries of each catalogue in order, and every
// form field in one table tagged with its catalogue and entry, in display order. Options are written
// "label=value|label=value", or "value|value" where label and value are the same text.
#include <string_view>

#include "tofu/catalog/catalog.hpp"

namespace quorv::tofu {

// Named, so that the short names of the tables stay here when sources are compiled together.
namespace catalog_tables {
namespace {

enum class Book { provider, resource, data, backend };

struct EntryRow {
    Book book;
    const char* id;
    const char* name;
    const char* source;  // provider source, resource type or data type; empty for backends
    const char* provider;
    const char* category;
    const char* icon;
    const char* description;
};

struct FieldRow {
    Book book;
    const char* owner;
    const char* name;
    const char* label;
    FieldType type;
    bool required;
    const char* fallback;  // the default value, or null
    const char* options;   // or null
    const char* help;
};

using enum Book;
constexpr FieldType S = FieldType::string;
constexpr FieldType N = FieldType::number;
constexpr FieldType B = FieldType::boolean;
constexpr FieldType C = FieldType::select;
constexpr FieldType X = FieldType::sensitive;

constexpr EntryRow kEntries[] = {
    // Providers: id, name, source, -, category, icon, description.
    {provider, "aws", "AWS", "hashicorp/aws", "", "Cloud", "aws",
     "Amazon Web Services provider for managing AWS resources"},
    {provider, "azurerm", "Azure", "hashicorp/azurerm", "", "Cloud", "azure",
     "Azure Resource Manager provider for Microsoft Azure"},
    {provider, "google", "Google Cloud", "hashicorp/google", "", "Cloud", "gcp",
     "Google Cloud Platform provider for managing GCP resources"},
    {provider, "digitalocean", "DigitalOcean", "digitalocean/digitalocean", "", "Cloud", "digitalocean",
     "DigitalOcean provider for managing DO resources"},
    {provider, "cloudflare", "Cloudflare", "cloudflare/cloudflare", "", "CDN & DNS", "cloudflare",
     "Cloudflare provider for DNS, CDN, and security"},
    {provider, "kubernetes", "Kubernetes", "hashicorp/kubernetes", "", "Container", "kubernetes",
     "Kubernetes provider for managing K8s resources"},
    {provider, "docker", "Docker", "kreuzwerker/docker", "", "Container", "docker",
     "Docker provider for managing containers and images"},
    {provider, "helm", "Helm", "hashicorp/helm", "", "Container", "helm",
     "Helm provider for managing Kubernetes charts"},
    {provider, "github", "GitHub", "integrations/github", "", "VCS", "github",
     "GitHub provider for managing repos, teams, and org settings"},
    {provider, "gitlab", "GitLab", "gitlabhq/gitlab", "", "VCS", "gitlab",
     "GitLab provider for managing projects and groups"},
    {provider, "hcloud", "Hetzner Cloud", "hetznercloud/hcloud", "", "Cloud", "hetzner",
     "Hetzner Cloud provider for managing servers and networks"},
    {provider, "linode", "Linode", "linode/linode", "", "Cloud", "linode",
     "Linode provider for managing Akamai cloud resources"},
    {provider, "ovh", "OVH", "ovh/ovh", "", "Cloud", "ovh", "OVH provider for managing OVHcloud services"},
    {provider, "null", "Null", "hashicorp/null", "", "Utility", "utility",
     "Null provider for testing and placeholder resources"},
    {provider, "random", "Random", "hashicorp/random", "", "Utility", "utility",
     "Random provider for generating random values"},
    // Resource types: id, name, resource type, provider, category, -, description.
    {resource, "aws_instance", "EC2 Instance", "aws_instance", "aws", "Compute", "",
     "An Amazon EC2 virtual server instance"},
    {resource, "aws_s3_bucket", "S3 Bucket", "aws_s3_bucket", "aws", "Storage", "",
     "An Amazon S3 storage bucket"},
    {resource, "aws_security_group", "Security Group", "aws_security_group", "aws", "Network", "",
     "An AWS VPC security group for firewall rules"},
    {resource, "aws_db_instance", "RDS Database", "aws_db_instance", "aws", "Database", "",
     "An Amazon RDS managed database instance"},
    {resource, "aws_vpc", "VPC", "aws_vpc", "aws", "Network", "", "An Amazon VPC (Virtual Private Cloud)"},
    {resource, "aws_subnet", "Subnet", "aws_subnet", "aws", "Network", "", "A subnet within an AWS VPC"},
    {resource, "azurerm_resource_group", "Resource Group", "azurerm_resource_group", "azurerm", "Utility", "",
     "An Azure resource group for organizing resources"},
    {resource, "azurerm_virtual_network", "Virtual Network", "azurerm_virtual_network", "azurerm", "Network",
     "", "An Azure virtual network (VNet)"},
    {resource, "azurerm_linux_virtual_machine", "Linux VM", "azurerm_linux_virtual_machine", "azurerm",
     "Compute", "", "An Azure Linux virtual machine"},
    {resource, "azurerm_storage_account", "Storage Account", "azurerm_storage_account", "azurerm", "Storage",
     "", "An Azure storage account"},
    {resource, "google_compute_instance", "Compute Instance", "google_compute_instance", "google", "Compute",
     "", "A Google Compute Engine VM instance"},
    {resource, "google_storage_bucket", "Cloud Storage Bucket", "google_storage_bucket", "google", "Storage",
     "", "A Google Cloud Storage bucket"},
    {resource, "google_compute_network", "VPC Network", "google_compute_network", "google", "Network", "",
     "A Google Compute Engine VPC network"},
    {resource, "docker_container", "Docker Container", "docker_container", "docker", "Container", "",
     "A Docker container"},
    {resource, "docker_image", "Docker Image", "docker_image", "docker", "Container", "",
     "A Docker image to pull"},
    {resource, "kubernetes_namespace", "Namespace", "kubernetes_namespace", "kubernetes", "Container", "",
     "A Kubernetes namespace"},
    {resource, "kubernetes_deployment", "Deployment", "kubernetes_deployment", "kubernetes", "Container", "",
     "A Kubernetes deployment"},
    {resource, "kubernetes_service", "Service", "kubernetes_service", "kubernetes", "Container", "",
     "A Kubernetes service for load balancing"},
    {resource, "random_string", "Random String", "random_string", "random", "Utility", "",
     "Generate a random string"},
    {resource, "random_password", "Random Password", "random_password", "random", "Utility", "",
     "Generate a random password (marked sensitive)"},
    {resource, "null_resource", "Null Resource", "null_resource", "null", "Utility", "",
     "A placeholder resource for triggers and provisioners"},
    // Data sources: id, name, data type, provider, category, -, description.
    {data, "aws_ami", "AWS AMI", "aws_ami", "aws", "Compute", "", "Look up an Amazon Machine Image (AMI)"},
    {data, "aws_vpc", "AWS VPC", "aws_vpc", "aws", "Network", "", "Look up a VPC by ID or tags"},
    {data, "aws_subnet", "AWS Subnet", "aws_subnet", "aws", "Network", "", "Look up a subnet"},
    {data, "aws_availability_zones", "AWS Availability Zones", "aws_availability_zones", "aws", "Compute", "",
     "List available availability zones in the current region"},
    {data, "aws_caller_identity", "AWS Caller Identity", "aws_caller_identity", "aws", "Utility", "",
     "Get the current AWS account ID, user ID, and ARN"},
    {data, "aws_region", "AWS Region", "aws_region", "aws", "Utility", "",
     "Get information about the current AWS region"},
    {data, "azurerm_resource_group", "Azure Resource Group", "azurerm_resource_group", "azurerm", "Compute",
     "", "Look up an existing Azure resource group"},
    {data, "azurerm_virtual_network", "Azure Virtual Network", "azurerm_virtual_network", "azurerm",
     "Network", "", "Look up an existing Azure virtual network"},
    {data, "google_compute_image", "Google Compute Image", "google_compute_image", "google", "Compute", "",
     "Look up a Google Compute Engine image"},
    {data, "google_compute_network", "Google Compute Network", "google_compute_network", "google", "Network",
     "", "Look up a Google Compute Engine VPC network"},
    {data, "docker_image", "Docker Image", "docker_image", "docker", "Container", "",
     "Look up a Docker image by name"},
    {data, "local_file", "Local File", "local_file", "local", "Utility", "", "Read a local file"},
    // State backends: id, name, -, -, -, -, description.
    {backend, "s3", "S3", "", "", "", "", "Store state in an S3-compatible bucket"},
    {backend, "azurerm", "Azure RM", "", "", "", "", "Store state in Azure Blob Storage"},
    {backend, "gcs", "Google Cloud Storage", "", "", "", "", "Store state in a GCS bucket"},
    {backend, "local", "Local", "", "", "", "", "Store state on the local filesystem"},
    {backend, "consul", "Consul", "", "", "", "", "Store state in HashiCorp Consul"},
    {backend, "pg", "PostgreSQL", "", "", "", "", "Store state in a PostgreSQL database"},
    {backend, "http", "HTTP", "", "", "", "", "Store state via an HTTP REST endpoint"},
};

constexpr const char* kAwsRegions =
    "US East (N. Virginia)=us-east-1|US East (Ohio)=us-east-2|US West (N. California)=us-west-1|"
    "US West (Oregon)=us-west-2|EU (Ireland)=eu-west-1|EU (Frankfurt)=eu-central-1|EU (London)=eu-west-2|"
    "EU (Paris)=eu-west-3|EU (Stockholm)=eu-north-1|Asia Pacific (Tokyo)=ap-northeast-1|"
    "Asia Pacific (Seoul)=ap-northeast-2|Asia Pacific (Singapore)=ap-southeast-1|"
    "Asia Pacific (Sydney)=ap-southeast-2|Asia Pacific (Mumbai)=ap-south-1|Canada (Central)=ca-central-1|"
    "South America (Sao Paulo)=sa-east-1";
constexpr const char* kGoogleRegions =
    "US Central (Iowa)=us-central1|US East (S. Carolina)=us-east1|US West (Oregon)=us-west1|"
    "Europe West (Belgium)=europe-west1|Europe West (London)=europe-west2|Europe West "
    "(Frankfurt)=europe-west3|"
    "Asia East (Taiwan)=asia-east1|Asia Northeast (Tokyo)=asia-northeast1|"
    "Asia Southeast (Singapore)=asia-southeast1|Australia Southeast (Sydney)=australia-southeast1";
constexpr const char* kTagsHelp = "Value for the Name tag";

constexpr FieldRow kFields[] = {
    // Providers.
    {provider, "aws", "region", "Region", C, true, "us-east-1", kAwsRegions,
     "AWS region for resource deployment"},
    {provider, "aws", "access_key", "Access Key", X, false, nullptr, nullptr,
     "AWS access key ID (leave empty to use env or profile)"},
    {provider, "aws", "secret_key", "Secret Key", X, false, nullptr, nullptr, "AWS secret access key"},
    {provider, "aws", "profile", "Profile", S, false, nullptr, nullptr, "AWS CLI profile name"},
    {provider, "azurerm", "subscription_id", "Subscription ID", S, true, nullptr, nullptr,
     "Azure subscription ID"},
    {provider, "azurerm", "tenant_id", "Tenant ID", S, false, nullptr, nullptr,
     "Azure Active Directory tenant ID"},
    {provider, "azurerm", "client_id", "Client ID", X, false, nullptr, nullptr,
     "Service principal client ID"},
    {provider, "azurerm", "client_secret", "Client Secret", X, false, nullptr, nullptr,
     "Service principal client secret"},
    {provider, "google", "project", "Project", S, true, nullptr, nullptr, "GCP project ID"},
    {provider, "google", "region", "Region", C, true, "us-central1", kGoogleRegions,
     "Default GCP region for resources"},
    {provider, "google", "credentials", "Credentials JSON", X, false, nullptr, nullptr,
     "Service account JSON key (leave empty to use ADC)"},
    {provider, "digitalocean", "token", "API Token", X, true, nullptr, nullptr,
     "DigitalOcean personal access token"},
    {provider, "cloudflare", "api_token", "API Token", X, true, nullptr, nullptr,
     "Cloudflare API token with appropriate permissions"},
    {provider, "kubernetes", "config_path", "Kubeconfig Path", S, false, "~/.kube/config", nullptr,
     "Path to kubeconfig file"},
    {provider, "kubernetes", "host", "Cluster Host", S, false, nullptr, nullptr, "Kubernetes API server URL"},
    {provider, "kubernetes", "token", "Bearer Token", X, false, nullptr, nullptr,
     "Service account token for authentication"},
    {provider, "docker", "host", "Docker Host", S, false, "unix:///var/run/docker.sock", nullptr,
     "Docker daemon socket or TCP address"},
    {provider, "helm", "config_path", "Kubeconfig Path", S, false, "~/.kube/config", nullptr,
     "Path to kubeconfig file for Helm releases"},
    {provider, "github", "token", "Personal Access Token", X, true, nullptr, nullptr,
     "GitHub PAT with repo/org permissions"},
    {provider, "github", "owner", "Owner", S, false, nullptr, nullptr, "GitHub organization or user"},
    {provider, "gitlab", "token", "Access Token", X, true, nullptr, nullptr,
     "GitLab personal or group access token"},
    {provider, "gitlab", "base_url", "Base URL", S, false, "https://gitlab.com/api/v4", nullptr,
     "GitLab API URL (for self-hosted instances)"},
    {provider, "hcloud", "token", "API Token", X, true, nullptr, nullptr, "Hetzner Cloud API token"},
    {provider, "linode", "token", "API Token", X, true, nullptr, nullptr, "Linode personal access token"},
    {provider, "ovh", "endpoint", "Endpoint", C, true, "ovh-eu",
     "OVH Europe=ovh-eu|OVH US=ovh-us|OVH Canada=ovh-ca", "OVH API endpoint region"},
    {provider, "ovh", "application_key", "Application Key", X, true, nullptr, nullptr, "OVH application key"},
    {provider, "ovh", "application_secret", "Application Secret", X, true, nullptr, nullptr,
     "OVH application secret"},
    // Resource types.
    {resource, "aws_instance", "ami", "AMI ID", S, true, nullptr, nullptr,
     "Amazon Machine Image ID (e.g. ami-0abcdef1234567890)"},
    {resource, "aws_instance", "instance_type", "Instance Type", C, true, "t3.micro",
     "t3.micro|t3.small|t3.medium|t3.large|t3.xlarge|m5.large|m5.xlarge|c5.large|r5.large",
     "EC2 instance type"},
    {resource, "aws_instance", "key_name", "Key Pair Name", S, false, nullptr, nullptr,
     "Name of the SSH key pair for access"},
    {resource, "aws_instance", "subnet_id", "Subnet ID", S, false, nullptr, nullptr,
     "VPC subnet to launch into"},
    {resource, "aws_instance", "tags_name", "Name Tag", S, false, nullptr, nullptr, kTagsHelp},
    {resource, "aws_s3_bucket", "bucket", "Bucket Name", S, false, nullptr, nullptr,
     "Globally unique bucket name (leave empty for auto-generated)"},
    {resource, "aws_s3_bucket", "force_destroy", "Force Destroy", B, false, "false", nullptr,
     "Allow deletion even if bucket contains objects"},
    {resource, "aws_s3_bucket", "tags_name", "Name Tag", S, false, nullptr, nullptr, kTagsHelp},
    {resource, "aws_security_group", "name", "Group Name", S, false, nullptr, nullptr,
     "Name of the security group"},
    {resource, "aws_security_group", "description", "Description", S, false, "Managed by OpenTofu", nullptr,
     "Description of the security group"},
    {resource, "aws_security_group", "vpc_id", "VPC ID", S, false, nullptr, nullptr,
     "VPC to create the security group in"},
    {resource, "aws_security_group", "ingress_from_port", "Ingress From Port", N, false, nullptr, nullptr,
     "Start port for inbound rule"},
    {resource, "aws_security_group", "ingress_to_port", "Ingress To Port", N, false, nullptr, nullptr,
     "End port for inbound rule"},
    {resource, "aws_security_group", "ingress_protocol", "Ingress Protocol", C, false, "tcp",
     "TCP=tcp|UDP=udp|All=-1", "Protocol for inbound rule"},
    {resource, "aws_security_group", "ingress_cidr_blocks", "Ingress CIDR Blocks", S, false, "0.0.0.0/0",
     nullptr, "Comma-separated CIDR blocks for inbound rule"},
    {resource, "aws_db_instance", "allocated_storage", "Storage (GB)", N, true, "20", nullptr,
     "Allocated storage in gigabytes"},
    {resource, "aws_db_instance", "engine", "Engine", C, true, "postgres",
     "PostgreSQL=postgres|MySQL=mysql|MariaDB=mariadb", "Database engine"},
    {resource, "aws_db_instance", "engine_version", "Engine Version", S, false, nullptr, nullptr,
     "Database engine version (e.g. 15.4)"},
    {resource, "aws_db_instance", "instance_class", "Instance Class", C, true, "db.t3.micro",
     "db.t3.micro|db.t3.small|db.t3.medium|db.r5.large", "RDS instance class"},
    {resource, "aws_db_instance", "username", "Master Username", S, true, "admin", nullptr,
     "Master database username"},
    {resource, "aws_db_instance", "password", "Master Password", X, true, nullptr, nullptr,
     "Master database password"},
    {resource, "aws_db_instance", "skip_final_snapshot", "Skip Final Snapshot", B, false, "true", nullptr,
     "Skip final snapshot on deletion"},
    {resource, "aws_vpc", "cidr_block", "CIDR Block", S, true, "10.0.0.0/16", nullptr,
     "The IPv4 CIDR block for the VPC"},
    {resource, "aws_vpc", "enable_dns_support", "Enable DNS Support", B, false, "true", nullptr,
     "Enable DNS resolution in the VPC"},
    {resource, "aws_vpc", "enable_dns_hostnames", "Enable DNS Hostnames", B, false, "false", nullptr,
     "Enable DNS hostnames in the VPC"},
    {resource, "aws_vpc", "tags_name", "Name Tag", S, false, nullptr, nullptr, kTagsHelp},
    {resource, "aws_subnet", "vpc_id", "VPC ID", S, true, nullptr, nullptr, "VPC ID to create the subnet in"},
    {resource, "aws_subnet", "cidr_block", "CIDR Block", S, true, "10.0.1.0/24", nullptr,
     "The IPv4 CIDR block for the subnet"},
    {resource, "aws_subnet", "availability_zone", "Availability Zone", S, false, nullptr, nullptr,
     "AZ to create the subnet in (e.g. us-east-1a)"},
    {resource, "aws_subnet", "tags_name", "Name Tag", S, false, nullptr, nullptr, kTagsHelp},
    {resource, "azurerm_resource_group", "name", "Name", S, true, nullptr, nullptr,
     "Name of the resource group"},
    {resource, "azurerm_resource_group", "location", "Location", C, true, "eastus",
     "East US=eastus|West US=westus|West Europe=westeurope|North Europe=northeurope|Southeast "
     "Asia=southeastasia",
     "Azure region for the resource group"},
    {resource, "azurerm_virtual_network", "name", "Name", S, true, nullptr, nullptr,
     "Name of the virtual network"},
    {resource, "azurerm_virtual_network", "address_space", "Address Space", S, true, "10.0.0.0/16", nullptr,
     "CIDR address space for the VNet"},
    {resource, "azurerm_virtual_network", "location", "Location", S, true, nullptr, nullptr,
     "Azure region (use azurerm_resource_group.*.location)"},
    {resource, "azurerm_virtual_network", "resource_group_name", "Resource Group Name", S, true, nullptr,
     nullptr, "Name of the resource group"},
    {resource, "azurerm_linux_virtual_machine", "name", "Name", S, true, nullptr, nullptr,
     "Name of the virtual machine"},
    {resource, "azurerm_linux_virtual_machine", "resource_group_name", "Resource Group Name", S, true,
     nullptr, nullptr, "Name of the resource group"},
    {resource, "azurerm_linux_virtual_machine", "location", "Location", S, true, nullptr, nullptr,
     "Azure region for the VM"},
    {resource, "azurerm_linux_virtual_machine", "size", "VM Size", C, true, "Standard_B1s",
     "Standard_B1s|Standard_B2s|Standard_D2s_v3|Standard_D4s_v3", "Azure VM size"},
    {resource, "azurerm_linux_virtual_machine", "admin_username", "Admin Username", S, true, "azureuser",
     nullptr, "Admin username for the VM"},
    {resource, "azurerm_linux_virtual_machine", "admin_password", "Admin Password", X, false, nullptr,
     nullptr, "Admin password (or use SSH key)"},
    {resource, "azurerm_storage_account", "name", "Name", S, true, nullptr, nullptr,
     "Globally unique storage account name (lowercase, no hyphens)"},
    {resource, "azurerm_storage_account", "resource_group_name", "Resource Group Name", S, true, nullptr,
     nullptr, "Name of the resource group"},
    {resource, "azurerm_storage_account", "location", "Location", S, true, nullptr, nullptr, "Azure region"},
    {resource, "azurerm_storage_account", "account_tier", "Account Tier", C, true, "Standard",
     "Standard|Premium", "Performance tier"},
    {resource, "azurerm_storage_account", "account_replication_type", "Replication", C, true, "LRS",
     "LRS (Locally Redundant)=LRS|GRS (Geo-Redundant)=GRS|ZRS (Zone-Redundant)=ZRS",
     "Data replication strategy"},
    {resource, "google_compute_instance", "name", "Name", S, true, nullptr, nullptr, "Name of the instance"},
    {resource, "google_compute_instance", "machine_type", "Machine Type", C, true, "e2-micro",
     "e2-micro|e2-small|e2-medium|n1-standard-1|n1-standard-2", "GCE machine type"},
    {resource, "google_compute_instance", "zone", "Zone", S, true, "us-central1-a", nullptr,
     "GCP zone for the instance"},
    {resource, "google_compute_instance", "boot_disk_image", "Boot Disk Image", S, true,
     "debian-cloud/debian-11", nullptr, "Source image for the boot disk"},
    {resource, "google_compute_instance", "network", "Network", S, false, "default", nullptr,
     "Network to attach the instance to"},
    {resource, "google_storage_bucket", "name", "Bucket Name", S, true, nullptr, nullptr,
     "Globally unique bucket name"},
    {resource, "google_storage_bucket", "location", "Location", C, true, "US",
     "US (multi-region)=US|EU (multi-region)=EU|ASIA (multi-region)=ASIA|us-central1|europe-west1",
     "Bucket location"},
    {resource, "google_storage_bucket", "force_destroy", "Force Destroy", B, false, "false", nullptr,
     "Allow deletion even if bucket contains objects"},
    {resource, "google_compute_network", "name", "Name", S, true, nullptr, nullptr,
     "Name of the VPC network"},
    {resource, "google_compute_network", "auto_create_subnetworks", "Auto Create Subnetworks", B, false,
     "true", nullptr, "Automatically create subnets in each region"},
    {resource, "docker_container", "name", "Container Name", S, true, nullptr, nullptr,
     "Name of the container"},
    {resource, "docker_container", "image", "Image", S, true, nullptr, nullptr,
     "Docker image name (use docker_image resource ID)"},
    {resource, "docker_container", "ports_internal", "Internal Port", N, false, nullptr, nullptr,
     "Container port to expose"},
    {resource, "docker_container", "ports_external", "External Port", N, false, nullptr, nullptr,
     "Host port to bind to"},
    {resource, "docker_container", "env", "Environment Variables", S, false, nullptr, nullptr,
     "Comma-separated KEY=VALUE pairs"},
    {resource, "docker_image", "name", "Image Name", S, true, nullptr, nullptr,
     "Image name with optional tag (e.g. nginx:latest)"},
    {resource, "docker_image", "keep_locally", "Keep Locally", B, false, "false", nullptr,
     "Keep the image when destroying the resource"},
    {resource, "kubernetes_namespace", "name", "Name", S, true, nullptr, nullptr, "Name of the namespace"},
    {resource, "kubernetes_deployment", "name", "Name", S, true, nullptr, nullptr, "Name of the deployment"},
    {resource, "kubernetes_deployment", "namespace", "Namespace", S, false, "default", nullptr,
     "Kubernetes namespace"},
    {resource, "kubernetes_deployment", "replicas", "Replicas", N, false, "1", nullptr,
     "Number of pod replicas"},
    {resource, "kubernetes_deployment", "container_name", "Container Name", S, true, nullptr, nullptr,
     "Name of the container in the pod"},
    {resource, "kubernetes_deployment", "container_image", "Container Image", S, true, nullptr, nullptr,
     "Container image (e.g. nginx:1.25)"},
    {resource, "kubernetes_deployment", "container_port", "Container Port", N, false, nullptr, nullptr,
     "Port the container listens on"},
    {resource, "kubernetes_service", "name", "Name", S, true, nullptr, nullptr, "Name of the service"},
    {resource, "kubernetes_service", "namespace", "Namespace", S, false, "default", nullptr,
     "Kubernetes namespace"},
    {resource, "kubernetes_service", "type", "Service Type", C, false, "ClusterIP",
     "ClusterIP|NodePort|LoadBalancer", "Type of Kubernetes service"},
    {resource, "kubernetes_service", "port", "Port", N, true, "80", nullptr, "Service port"},
    {resource, "kubernetes_service", "target_port", "Target Port", N, true, "80", nullptr,
     "Port on the pods to forward to"},
    {resource, "kubernetes_service", "selector_app", "Selector (app)", S, false, nullptr, nullptr,
     "app label to match pods"},
    {resource, "random_string", "length", "Length", N, true, "16", nullptr, "Length of the generated string"},
    {resource, "random_string", "special", "Include Special Chars", B, false, "true", nullptr,
     "Include special characters"},
    {resource, "random_string", "upper", "Include Uppercase", B, false, "true", nullptr,
     "Include uppercase letters"},
    {resource, "random_password", "length", "Length", N, true, "24", nullptr,
     "Length of the generated password"},
    {resource, "random_password", "special", "Include Special Chars", B, false, "true", nullptr,
     "Include special characters"},
    {resource, "null_resource", "triggers_always", "Always Run", B, false, "false", nullptr,
     "Use a timestamp trigger to always re-run"},
    // Data sources.
    {data, "aws_ami", "most_recent", "Most Recent", B, false, "true", nullptr,
     "Return the most recent AMI if multiple match"},
    {data, "aws_ami", "owners", "Owners", S, false, nullptr, nullptr,
     "Comma-separated list of AMI owners (e.g. amazon, self)"},
    {data, "aws_ami", "name_regex", "Name Regex", S, false, nullptr, nullptr, "Regex to match the AMI name"},
    {data, "aws_vpc", "id", "VPC ID", S, false, nullptr, nullptr, "Specific VPC ID to look up"},
    {data, "aws_vpc", "default", "Default VPC", B, false, nullptr, nullptr,
     "Whether to look up the default VPC"},
    {data, "aws_subnet", "id", "Subnet ID", S, false, nullptr, nullptr, "Specific subnet ID"},
    {data, "aws_subnet", "vpc_id", "VPC ID", S, false, nullptr, nullptr, "Filter by VPC ID"},
    {data, "aws_subnet", "availability_zone", "Availability Zone", S, false, nullptr, nullptr,
     "Filter by availability zone"},
    {data, "aws_availability_zones", "state", "State", C, false, "available",
     "Available=available|Information=information", "Filter zones by state"},
    {data, "azurerm_resource_group", "name", "Name", S, true, nullptr, nullptr, "Name of the resource group"},
    {data, "azurerm_virtual_network", "name", "Name", S, true, nullptr, nullptr,
     "Name of the virtual network"},
    {data, "azurerm_virtual_network", "resource_group_name", "Resource Group", S, true, nullptr, nullptr,
     "Name of the resource group"},
    {data, "google_compute_image", "family", "Image Family", S, false, nullptr, nullptr,
     "Image family name (e.g. debian-11)"},
    {data, "google_compute_image", "project", "Project", S, false, nullptr, nullptr,
     "Project that hosts the image (e.g. debian-cloud)"},
    {data, "google_compute_network", "name", "Name", S, true, nullptr, nullptr, "Name of the VPC network"},
    {data, "docker_image", "name", "Image Name", S, true, nullptr, nullptr,
     "Docker image name with optional tag (e.g. nginx:latest)"},
    {data, "local_file", "filename", "Filename", S, true, nullptr, nullptr, "Path to the file to read"},
    // State backends.
    {backend, "s3", "bucket", "Bucket", S, true, nullptr, nullptr, "S3 bucket name for state storage"},
    {backend, "s3", "key", "Key", S, true, "terraform.tfstate", nullptr,
     "Path to the state file within the bucket"},
    {backend, "s3", "region", "Region", S, true, "us-east-1", nullptr, "AWS region of the S3 bucket"},
    {backend, "s3", "encrypt", "Encrypt", B, false, "true", nullptr,
     "Enable server-side encryption of the state file"},
    {backend, "s3", "dynamodb_table", "DynamoDB Table", S, false, nullptr, nullptr,
     "DynamoDB table for state locking"},
    {backend, "azurerm", "resource_group_name", "Resource Group", S, true, nullptr, nullptr,
     "Azure resource group name"},
    {backend, "azurerm", "storage_account_name", "Storage Account", S, true, nullptr, nullptr,
     "Azure storage account name"},
    {backend, "azurerm", "container_name", "Container", S, true, "tfstate", nullptr, "Blob container name"},
    {backend, "azurerm", "key", "Key", S, true, "terraform.tfstate", nullptr, "Blob name for the state file"},
    {backend, "gcs", "bucket", "Bucket", S, true, nullptr, nullptr, "GCS bucket name"},
    {backend, "gcs", "prefix", "Prefix", S, false, "terraform/state", nullptr,
     "Path prefix within the bucket"},
    {backend, "local", "path", "Path", S, false, "terraform.tfstate", nullptr,
     "Path to the local state file"},
    {backend, "consul", "address", "Address", S, true, "127.0.0.1:8500", nullptr, "Consul HTTP API address"},
    {backend, "consul", "path", "Path", S, true, "terraform/state", nullptr, "KV path for the state"},
    {backend, "consul", "scheme", "Scheme", C, false, "http", "HTTP=http|HTTPS=https",
     "URL scheme (http or https)"},
    {backend, "pg", "conn_str", "Connection String", X, true, nullptr, nullptr,
     "PostgreSQL connection string (e.g. postgres://user:pass@host/db)"},
    {backend, "pg", "schema_name", "Schema", S, false, "terraform_remote_state", nullptr,
     "PostgreSQL schema name"},
    {backend, "http", "address", "Address", S, true, nullptr, nullptr, "URL to GET/POST the state"},
    {backend, "http", "lock_address", "Lock Address", S, false, nullptr, nullptr,
     "URL for state locking (LOCK/UNLOCK)"},
    {backend, "http", "unlock_address", "Unlock Address", S, false, nullptr, nullptr,
     "URL for state unlocking"},
};

std::vector<CatalogOption> options_of(const char* text) {
    std::vector<CatalogOption> out;
    if (text == nullptr) return out;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t bar = rest.find('|');
        const std::string_view item = rest.substr(0, bar);
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            out.push_back({std::string(item), std::string(item)});
        else
            out.push_back({std::string(item.substr(0, eq)), std::string(item.substr(eq + 1))});
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    return out;
}

std::vector<CatalogField> fields_of(Book book, std::string_view owner) {
    std::vector<CatalogField> out;
    for (const FieldRow& row : kFields) {
        if (row.book != book || owner != row.owner) continue;
        CatalogField field;
        field.name = row.name;
        field.label = row.label;
        field.fieldType = row.type;
        field.required = row.required;
        if (row.fallback != nullptr) field.defaultValue = row.fallback;
        field.options = options_of(row.options);
        field.helpText = row.help;
        out.push_back(std::move(field));
    }
    return out;
}

}  // namespace
}  // namespace catalog_tables

using catalog_tables::Book;

std::vector<ProviderCatalogEntry> provider_catalog() {
    std::vector<ProviderCatalogEntry> out;
    for (const catalog_tables::EntryRow& row : catalog_tables::kEntries)
        if (row.book == Book::provider)
            out.push_back({row.id, row.name, row.source, row.description, row.category, row.icon,
                           catalog_tables::fields_of(Book::provider, row.id)});
    return out;
}

std::vector<ResourceCatalogEntry> resource_catalog() {
    std::vector<ResourceCatalogEntry> out;
    for (const catalog_tables::EntryRow& row : catalog_tables::kEntries)
        if (row.book == Book::resource)
            out.push_back({row.id, row.name, row.source, row.provider, row.category, row.description,
                           catalog_tables::fields_of(Book::resource, row.id)});
    return out;
}

std::vector<DataSourceCatalogEntry> data_source_catalog() {
    std::vector<DataSourceCatalogEntry> out;
    for (const catalog_tables::EntryRow& row : catalog_tables::kEntries)
        if (row.book == Book::data)
            out.push_back({row.id, row.name, row.source, row.provider, row.category, row.description,
                           catalog_tables::fields_of(Book::data, row.id)});
    return out;
}

std::vector<BackendCatalogEntry> backend_catalog() {
    std::vector<BackendCatalogEntry> out;
    for (const catalog_tables::EntryRow& row : catalog_tables::kEntries)
        if (row.book == Book::backend)
            out.push_back(
                {row.id, row.name, row.description, catalog_tables::fields_of(Book::backend, row.id)});
    return out;
}

}  // namespace quorv::tofu
